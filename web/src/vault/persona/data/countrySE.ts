// Swedish names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'SE',
  language: 'Swedish',
  women: ['Anna', 'Eva', 'Maria', 'Karin', 'Kristina', 'Lena', 'Sara', 'Emma', 'Elin', 'Ida', 'Linnéa', 'Maja', 'Ebba', 'Alice', 'Astrid'],
  men: ['Lars', 'Mikael', 'Anders', 'Johan', 'Erik', 'Per', 'Karl', 'Peter', 'Jan', 'Thomas', 'Oscar', 'William', 'Hugo', 'Elias', 'Axel'],
  surnames: ['Andersson', 'Johansson', 'Karlsson', 'Nilsson', 'Eriksson', 'Larsson', 'Olsson', 'Persson', 'Svensson', 'Gustafsson', 'Pettersson', 'Jonsson', 'Lindberg', 'Lindström', 'Berg'],
  towns: [
    { city: 'Stockholm', region: 'Stockholms län', postalCodes: ['111 20', '114 35', '118 46'] },
    { city: 'Göteborg', region: 'Västra Götalands län', postalCodes: ['411 05', '413 01'] },
    { city: 'Malmö', region: 'Skåne län', postalCodes: ['211 20', '214 21'] },
    { city: 'Uppsala', region: 'Uppsala län', postalCodes: ['753 10'] },
    { city: 'Västerås', region: 'Västmanlands län', postalCodes: ['722 11'] },
    { city: 'Örebro', region: 'Örebro län', postalCodes: ['702 10'] },
    { city: 'Linköping', region: 'Östergötlands län', postalCodes: ['582 24'] },
    { city: 'Umeå', region: 'Västerbottens län', postalCodes: ['903 26'] },
  ],
  streets: {
    Swedish: {
      patterns: ['{name}gatan {n}', '{name}vägen {n}', '{name}stigen {n}'],
      names: ['Kyrko', 'Skol', 'Stor', 'Björk', 'Ek', 'Ängs', 'Sjö', 'Kvarn', 'Drottning', 'Kungs', 'Lind', 'Tall'],
    },
  },
};
export default data;
